-- Run after an init.lua that registers kvc lsp: opens $KVC_FILE, waits for
-- the diagnostics the server sends and prints them one per line as
-- LINE:COLUMN SEVERITY MESSAGE [CODE], after a line with the file type.
-- Nothing here starts or attaches a client: the init.lua under test must.
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("KVC_FILE")))
local buffer = vim.api.nvim_get_current_buf()
io.stdout:write("filetype " .. vim.bo[buffer].filetype .. "\n")
local got = vim.wait(20000, function() return #vim.diagnostic.get(buffer) > 0 end, 20)
if not got then
  io.stderr:write("no diagnostics came (file type '" .. vim.bo[buffer].filetype .. "')\n")
  vim.cmd("cquit 3")
end
local diagnostics = vim.diagnostic.get(buffer)
table.sort(diagnostics, function(a, b)
  if a.lnum ~= b.lnum then return a.lnum < b.lnum end
  if a.col ~= b.col then return a.col < b.col end
  return a.message < b.message
end)
local out = {}
for _, d in ipairs(diagnostics) do
  local severity = d.severity == vim.diagnostic.severity.ERROR and "error" or "warning"
  local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code) or "-"
  table.insert(out, string.format("%d:%d %s %s [%s]", d.lnum + 1, d.col + 1, severity, d.message, code))
end
io.stdout:write(table.concat(out, "\n") .. "\n")
for _, client in pairs(vim.lsp.get_active_clients()) do
  client.stop()
end
vim.wait(5000, function() return #vim.lsp.get_active_clients() == 0 end, 20)
vim.cmd("qall!")
