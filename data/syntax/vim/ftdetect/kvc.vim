" Korvane routing configurations.
autocmd BufNewFile,BufRead *.kvc setfiletype kvc
