-- Background and streams from the fit arguments of the command line.
local args = { ... }

-- Until the readers convert them, the values are the command line's strings.
for i = 1, #args do
   assert(type(args[i]) == "string")
end

defaultArgMapping(args)
assert(type(background.q) == "string")

wedge = 10
area = {
   {
      r_min = 16, r_max = 22, r_steps = 4,
      mu_min = 100, mu_max = 110, mu_steps = 10,
      nu_min = -1, nu_max = 1, nu_steps = 2
   }
}
