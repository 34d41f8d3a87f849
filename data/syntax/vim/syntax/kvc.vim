" Vim syntax file
" Language: Korvane routing configuration (.kvc)
" Maintainer: The Korvane Configurator developers
"
" The classes are those of korvane-configurator's own editor: device IDs,
" arrows, sensors, actions, mapping values, the items of a target list and
" comments. A sensor or action name outside the vocabulary, or a number the
" verifier refuses, is an error; a sending device or sender that names no
" device (outside 2-254, taken nonetheless) a warning. Lines are read as the
" verifier reads them: a send line's sensors run to the line's last colon, a
" receive line's sensor to its last ":ID@". Numbers in other scripts' digits
" are coloured as their kind; only their ASCII digits' values are checked.

if exists('b:current_syntax')
    finish
endif

let s:cpo_save = &cpo
set cpo&vim

syntax case match
syntax sync minlines=1

" Any script's decimal digit. The long collection is tried only on non-ASCII
" characters: on every character it would make colouring several times slower.
let s:d = '\%([0-9]\|[^\x01-\x7f]\&['
            \ . '\u0660-\u0669\u06f0-\u06f9\u07c0-\u07c9\u0966-\u096f\u09e6-\u09ef\u0a66-\u0a6f'
            \ . '\u0ae6-\u0aef\u0b66-\u0b6f\u0be6-\u0bef\u0c66-\u0c6f\u0ce6-\u0cef\u0d66-\u0d6f'
            \ . '\u0de6-\u0def\u0e50-\u0e59\u0ed0-\u0ed9\u0f20-\u0f29\u1040-\u1049\u1090-\u1099'
            \ . '\u17e0-\u17e9\u1810-\u1819\u1946-\u194f\u19d0-\u19d9\u1a80-\u1a89\u1a90-\u1a99'
            \ . '\u1b50-\u1b59\u1bb0-\u1bb9\u1c40-\u1c49\u1c50-\u1c59\ua620-\ua629\ua8d0-\ua8d9'
            \ . '\ua900-\ua909\ua9d0-\ua9d9\ua9f0-\ua9f9\uaa50-\uaa59\uabf0-\uabf9\uff10-\uff19'
            \ . '\U000104a0-\U000104a9\U00010d30-\U00010d39\U00011066-\U0001106f'
            \ . '\U000110f0-\U000110f9\U00011136-\U0001113f\U000111d0-\U000111d9'
            \ . '\U000112f0-\U000112f9\U00011450-\U00011459\U000114d0-\U000114d9'
            \ . '\U00011650-\U00011659\U000116c0-\U000116c9\U00011730-\U00011739'
            \ . '\U000118e0-\U000118e9\U00011950-\U00011959\U00011c50-\U00011c59'
            \ . '\U00011d50-\U00011d59\U00011da0-\U00011da9\U00016a60-\U00016a69'
            \ . '\U00016ac0-\U00016ac9\U00016b50-\U00016b59\U0001d7ce-\U0001d7ff'
            \ . '\U0001e140-\U0001e149\U0001e2f0-\U0001e2f9\U0001e950-\U0001e959'
            \ . '\U0001fbf0-\U0001fbf9]\)'
let s:sensor = '\%(t[1-7]\|a[xyz]\|g[xyz]\|r[xyz]\)'
let s:action = '\%(Play\|Pause\|Stop\|Resume\|EQ\|Vol\|PlayStop\|PlayPause\|PlayTouch'
            \ . '\|PlaySweep\|Wave1\|Freq1\|Gain1\|Wave2\|Freq2\|Gain2\|Wave3\|Freq3\|Gain3'
            \ . '\|GainNoise\|Reproducir\|Pausar\|Detener\|Reanudar\|ReproDetener'
            \ . '\|ReproReanudar\|ReproTactil\|ReproBarrido\|Onda1\|Frec1\|Vol1\|Delay1\|Onda2'
            \ . '\|Frec2\|Vol2\|Onda3\|Frec3\|Vol3\|VolRuido\)'
" One to three digits whose value lies outside 2-254.
let s:nodevice = '\%(0\{,2}[01]\|25[5-9]\|2[6-9][0-9]\|[3-9][0-9]\{2}\)' . s:d . '\@!'
" A run of digits that names a device (2-254), or one in other scripts' digits.
let s:device = '\%(0*\%([2-9]\|[1-9][0-9]\|1[0-9]\{2}\|2[0-4][0-9]\|25[0-4]\)' . s:d . '\@!'
            \ . '\|[0-9]*\%([0-9]\@!' . s:d . '\)' . s:d . '*\)'
" A mapping value above 127.
let s:bigvalue = '0*\%(12[89]\|1[3-9][0-9]\|[2-9][0-9]\{2}\|[1-9][0-9]\{3,}\)' . s:d . '\@!'
" What may follow a receive line's action: a mapping, then a comment or the end.
let s:afteraction = '\%(\%(\[' . s:d . '\+\%(,' . s:d . '\+\)\=\]\)\=\%(\s*#\|$\)\)'
" A receive line's last colon followed by a sender ID and "@".
let s:lastsender = ':' . s:d . '\{1,3}@\%(.*:' . s:d . '\{1,3}@\)\@!'
" The last colon of a line.
let s:lastcolon = ':\%(.*:\)\@!'

function! s:match(group, pattern, arguments) abort
    execute 'syntax match ' . a:group . ' "' . a:pattern . '" ' . a:arguments
endfunction

" Where several items match at one place, the one defined last wins: each
" refusal is defined before what it refuses.

call s:match('kvcCommentLine', '^\s*\zs#.*', '')

" Send lines: device, arrow, sensors up to the last colon, targets, comment.
call s:match('kvcSendId', '^' . s:d . '\{1,3}\ze->', 'nextgroup=kvcSendArrow,kvcOpenArrow')
call s:match('kvcSendIdDoubtful', '^' . s:nodevice . '\ze->', 'nextgroup=kvcSendArrow,kvcOpenArrow')
call s:match('kvcSendArrow', '->\%(.*:\)\@=', 'contained nextgroup=@kvcSensorItem')
call s:match('kvcSendSensorBad', '[^,]\{-1,}\%(,\|' . s:lastcolon . '\)\@=', 'contained nextgroup=kvcSendComma,kvcSendColon')
call s:match('kvcSendSensor', s:sensor . '\%(,\|' . s:lastcolon . '\)\@=', 'contained nextgroup=kvcSendComma,kvcSendColon')
call s:match('kvcSendComma', ',', 'contained nextgroup=@kvcSensorItem')
call s:match('kvcSendColon', s:lastcolon, 'contained skipwhite nextgroup=@kvcTargetItem')
syntax cluster kvcSensorItem contains=kvcSendSensorBad,kvcSendSensor,kvcSendComma,kvcSendColon
call s:match('kvcRangeBad', '[^,# \t]\%([^,#]*[^,# \t]\)\=', 'contained skipwhite nextgroup=kvcTargetComma,kvcTrailComment')
call s:match('kvcRangeItem', s:device . '\%(-' . s:device . '\%(-[^,#]\{-}\)\=\)\=\%(\s*\%(,\|#\|$\)\)\@=',
            \ 'contained skipwhite nextgroup=kvcTargetComma,kvcTrailComment')
call s:match('kvcTargetComma', ',', 'contained skipwhite nextgroup=@kvcTargetItem')
syntax cluster kvcTargetItem contains=kvcRangeBad,kvcRangeItem,kvcTargetComma,kvcTrailComment
call s:match('kvcTrailComment', '#.*', 'contained')

" A send line with no colon yet: its sensors run to a comment.
call s:match('kvcOpenArrow', '->\%(.*:\)\@!', 'contained nextgroup=@kvcOpenItem')
call s:match('kvcOpenSensorBad', '[^,#]\+', 'contained nextgroup=kvcOpenComma,kvcTrailComment')
call s:match('kvcOpenSensor', s:sensor . '\%(,\|#\|$\)\@=', 'contained nextgroup=kvcOpenComma,kvcTrailComment')
call s:match('kvcOpenComma', ',', 'contained nextgroup=@kvcOpenItem')
syntax cluster kvcOpenItem contains=kvcOpenSensorBad,kvcOpenSensor,kvcOpenComma,kvcTrailComment

" Receive lines: device, arrow, sensor up to the last ":ID@", sender, action,
" mapping, comment.
call s:match('kvcReceiveId', '^' . s:d . '\{1,3}\ze<-', 'nextgroup=kvcReceiveArrow')
call s:match('kvcReceiveIdBad', '^' . s:nodevice . '\ze<-', 'nextgroup=kvcReceiveArrow')
call s:match('kvcReceiveArrow', '<-', 'contained nextgroup=@kvcReceiveSensorItem')
" Without a ":ID@" the sensor runs to a colon or a comment.
call s:match('kvcReceiveTail', '[^#]\+', 'contained nextgroup=kvcTrailComment')
call s:match('kvcOpenReceiveSensorBad', '[^:#]\+', 'contained nextgroup=kvcReceiveTail,kvcTrailComment')
call s:match('kvcOpenReceiveSensor', s:sensor . '\%([:#]\|$\)\@=', 'contained nextgroup=kvcReceiveTail,kvcTrailComment')
call s:match('kvcReceiveSensorBad', '.\+\%(' . s:lastsender . '\)\@=', 'contained nextgroup=kvcReceiveColon')
call s:match('kvcReceiveSensor', s:sensor . '\%(' . s:lastsender . '\)\@=', 'contained nextgroup=kvcReceiveColon')
call s:match('kvcReceiveColon', ':\%(' . s:d . '\{1,3}@\%(.*:' . s:d . '\{1,3}@\)\@!\)\@=',
            \ 'contained nextgroup=kvcSender,kvcSenderDoubtful')
syntax cluster kvcReceiveSensorItem contains=kvcOpenReceiveSensorBad,kvcOpenReceiveSensor,kvcReceiveTail,kvcTrailComment,kvcReceiveSensorBad,kvcReceiveSensor,kvcReceiveColon
call s:match('kvcSender', s:d . '\{1,3}\ze@', 'contained nextgroup=kvcAt')
call s:match('kvcSenderDoubtful', s:nodevice . '\ze@', 'contained nextgroup=kvcAt')
call s:match('kvcAt', '@', 'contained nextgroup=@kvcAfterAction,kvcActionBad,kvcActionName')
call s:match('kvcMappingOpen', '\[', 'contained nextgroup=kvcMappingItem,kvcMappingBad')
call s:match('kvcMappingItem', s:d . '\+', 'contained nextgroup=kvcMappingComma,kvcMappingClose')
call s:match('kvcMappingBad', s:bigvalue, 'contained nextgroup=kvcMappingComma,kvcMappingClose')
call s:match('kvcMappingComma', ',', 'contained nextgroup=kvcMappingItem,kvcMappingBad')
call s:match('kvcMappingClose', '\]', 'contained nextgroup=kvcBlank,kvcTrailComment')
call s:match('kvcBlank', '\s\+\ze#', 'contained nextgroup=kvcTrailComment')
syntax cluster kvcAfterAction contains=kvcMappingOpen,kvcBlank,kvcTrailComment
" The action comes after the mapping's items, which it must outrank.
call s:match('kvcActionBad', '\%(' . s:afteraction . '\)\@![^#]\{-1,}\%(' . s:afteraction . '\)\@=',
            \ 'contained nextgroup=@kvcAfterAction')
call s:match('kvcActionName', s:action . '\%(' . s:afteraction . '\)\@=', 'contained nextgroup=@kvcAfterAction')

delfunction s:match

" Each part links to its class, and each class to a standard group, so that
" a colour scheme colours them and a user can recolour one class at once.
highlight default link kvcCommentLine kvcComment
highlight default link kvcTrailComment kvcComment
highlight default link kvcSendId kvcDeviceId
highlight default link kvcReceiveId kvcDeviceId
highlight default link kvcSender kvcDeviceId
highlight default link kvcSendIdDoubtful kvcDoubtful
highlight default link kvcSenderDoubtful kvcDoubtful
highlight default link kvcSendArrow kvcArrow
highlight default link kvcOpenArrow kvcArrow
highlight default link kvcReceiveArrow kvcArrow
highlight default link kvcSendSensor kvcSensor
highlight default link kvcOpenSensor kvcSensor
highlight default link kvcOpenReceiveSensor kvcSensor
highlight default link kvcReceiveSensor kvcSensor
highlight default link kvcActionName kvcAction
highlight default link kvcMappingItem kvcMappingValue
highlight default link kvcRangeItem kvcRange
highlight default link kvcSendSensorBad kvcError
highlight default link kvcOpenSensorBad kvcError
highlight default link kvcOpenReceiveSensorBad kvcError
highlight default link kvcReceiveSensorBad kvcError
highlight default link kvcReceiveIdBad kvcError
highlight default link kvcActionBad kvcError
highlight default link kvcMappingBad kvcError
highlight default link kvcRangeBad kvcError

highlight default link kvcComment Comment
highlight default link kvcDeviceId Number
highlight default link kvcDoubtful WarningMsg
highlight default link kvcArrow Operator
highlight default link kvcSensor Type
highlight default link kvcAction Function
highlight default link kvcMappingValue Float
highlight default link kvcRange Special
highlight default link kvcError Error

let b:current_syntax = 'kvc'

let &cpo = s:cpo_save
unlet s:cpo_save
