-- Opens the file $KVC_FILE with kvc lsp ($KVC) attached, waits for its
-- diagnostics and prints them one per line as LINE:COLUMN SEVERITY MESSAGE.
-- Written for Neovim 0.7 and later (start_client and buf_attach_client).
local out = {}
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("KVC_FILE")))
local buffer = vim.api.nvim_get_current_buf()
local client = vim.lsp.start_client({ name = "kvc", cmd = { os.getenv("KVC"), "lsp" } })
if not client then
  io.stderr:write("the server did not start\n")
  vim.cmd("cquit 2")
end
vim.lsp.buf_attach_client(buffer, client)
local got = vim.wait(20000, function() return #vim.diagnostic.get(buffer) > 0 end, 20)
if not got then
  io.stderr:write("no diagnostics came\n")
  vim.cmd("cquit 3")
end
local diagnostics = vim.diagnostic.get(buffer)
table.sort(diagnostics, function(a, b)
  if a.lnum ~= b.lnum then return a.lnum < b.lnum end
  if a.col ~= b.col then return a.col < b.col end
  return a.message < b.message
end)
for _, d in ipairs(diagnostics) do
  local severity = d.severity == vim.diagnostic.severity.ERROR and "error" or "warning"
  table.insert(out, string.format("%d:%d %s %s", d.lnum + 1, d.col + 1, severity, d.message))
end
io.stdout:write(table.concat(out, "\n") .. "\n")
vim.lsp.stop_client(client)
vim.wait(5000, function() return vim.lsp.get_client_by_id(client) == nil end, 20)
vim.cmd("qall!")
