local function f() while true do end end
while true do pcall(function() while true do pcall(f) end end) end