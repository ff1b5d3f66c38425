-- The model of tiny_fast_fixed.lua, except that a first argument below 0.68
-- doubles the magnitude quadrature: the arguments change more than the fit
-- mapping sets, so the script must be read again for every fit vector.
-- Without arguments it reads as tiny_fast_fixed.lua.
local args = { ... }
wedge = 19
convolve = 8
if args[1] ~= nil and tonumber(args[1]) < 0.68 then
   convolve = 16
end
background = { alpha = 1, q = 0.7, r0 = 12, delta = 1 }
streams = { { epsilon = -1.5, mu = 185, r = 20, theta = 1.5, phi = 0.5, sigma = 2.5 } }
area = {
   { r_min = 16, r_max = 22.5, r_steps = 8,
     mu_min = 160, mu_max = 210, mu_steps = 10,
     nu_min = -1.25, nu_max = 1.25, nu_steps = 4 },
   { r_min = 16, r_max = 22.5, r_steps = 8,
     mu_min = 200, mu_max = 210, mu_steps = 2,
     nu_min = -1.25, nu_max = 1.25, nu_steps = 2 }
}
