-- Opens $KVC_FILE with kvc lsp ($KVC) attached, renames the device under
-- the cursor (line 4, column 1) to 20 through the client's own rename (which
-- asks prepareRename first), formats the buffer through the client's own
-- formatting, and prints the buffer's lines. Written for Neovim 0.7.
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("KVC_FILE")))
local buffer = vim.api.nvim_get_current_buf()
local client = vim.lsp.start_client({ name = "kvc", cmd = { os.getenv("KVC"), "lsp" } })
if not client then
  io.stderr:write("the server did not start\n")
  vim.cmd("cquit 2")
end
vim.lsp.buf_attach_client(buffer, client)
-- The first diagnostics say that the server has the document.
if not vim.wait(20000, function() return #vim.diagnostic.get(buffer) > 0 end, 20) then
  io.stderr:write("no diagnostics came\n")
  vim.cmd("cquit 3")
end
local before = table.concat(vim.api.nvim_buf_get_lines(buffer, 0, -1, false), "\n")
vim.api.nvim_win_set_cursor(0, { 4, 0 })
vim.lsp.buf.rename("20")
local renamed = vim.wait(10000, function()
  return table.concat(vim.api.nvim_buf_get_lines(buffer, 0, -1, false), "\n") ~= before
end, 20)
if not renamed then
  io.stderr:write("the rename changed nothing\n")
  vim.cmd("cquit 4")
end
-- A rename to a taken ID is refused and changes nothing.
local refused = table.concat(vim.api.nvim_buf_get_lines(buffer, 0, -1, false), "\n")
vim.api.nvim_win_set_cursor(0, { 4, 0 })
vim.lsp.buf.rename("5")
vim.wait(1000, function() return false end, 20)
if table.concat(vim.api.nvim_buf_get_lines(buffer, 0, -1, false), "\n") ~= refused then
  io.stderr:write("the refused rename changed the text\n")
  vim.cmd("cquit 5")
end
vim.lsp.buf.formatting_sync(nil, 10000)
io.stdout:write("BEGIN\n" .. table.concat(vim.api.nvim_buf_get_lines(buffer, 0, -1, false), "\n") .. "\nEND\n")
vim.lsp.stop_client(client)
vim.wait(5000, function() return vim.lsp.get_client_by_id(client) == nil end, 20)
vim.cmd("qall!")
