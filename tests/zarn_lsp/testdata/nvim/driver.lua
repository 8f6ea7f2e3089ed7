-- Drives Neovim's built-in client against zarn-lsp (set up by the README's
-- snippet, loaded as init.lua) and writes what it saw to result.json in the
-- working directory, then quits. Every wait is bounded, so a silent server
-- still ends in a result file.
local out = { steps = {} }
local wait_ms = 15000

local function client_of(buf)
  for _, client in pairs(vim.lsp.buf_get_clients(buf)) do
    return client
  end
  return nil
end

local function request(buf, method, params)
  local answers, err = vim.lsp.buf_request_sync(buf, method, params, wait_ms)
  if answers == nil then
    return { timeout = tostring(err) }
  end
  for _, answer in pairs(answers) do
    return { result = answer.result, error = answer.error }
  end
  return { none = true }
end

local function at(pattern)
  vim.api.nvim_win_set_cursor(0, { 1, 0 })
  vim.fn.search(pattern, "c")
  return vim.lsp.util.make_position_params()
end

local ok, failure = pcall(function()
  vim.cmd("edit a.zarn")
  local buf = vim.api.nvim_get_current_buf()
  out.filetype = vim.bo[buf].filetype
  out.attached = vim.wait(wait_ms, function()
    local client = client_of(buf)
    return client ~= nil and client.initialized == true
  end, 20)
  table.insert(out.steps, "attached")
  if not out.attached then
    return
  end
  local client = client_of(buf)
  out.server_name = client.name
  out.hover_provider = client.server_capabilities.hoverProvider

  out.diagnostics_arrived = vim.wait(wait_ms, function()
    return #vim.diagnostic.get(buf) > 0
  end, 20)
  out.diagnostics = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(out.diagnostics, { line = d.lnum, message = d.message })
  end
  table.insert(out.steps, "diagnostics")

  out.hover = request(buf, "textDocument/hover", at("add(1"))
  table.insert(out.steps, "hover")

  out.completion = request(buf, "textDocument/completion", at("tot\\zs;"))
  table.insert(out.steps, "completion")

  -- Four spaces per level: the request then carries tabSize 4 and
  -- insertSpaces true.
  vim.bo[buf].expandtab = true
  vim.bo[buf].shiftwidth = 4
  vim.bo[buf].tabstop = 4
  if vim.lsp.buf.format then
    vim.lsp.buf.format({ timeout_ms = wait_ms })
  else
    vim.lsp.buf.formatting_sync(nil, wait_ms)
  end
  out.formatted = table.concat(vim.api.nvim_buf_get_lines(buf, 0, -1, true), "\n")
  table.insert(out.steps, "formatting")
end)

if not ok then
  out.failure = tostring(failure)
end
vim.fn.writefile({ vim.fn.json_encode(out) }, "result.json")
vim.cmd("qa!")
