-- A script that maps its fit arguments its own way: the first argument is
-- the stream's distance, the second the background's q (the fit mapping
-- then lays the same vector over q, r0 and the stream as usual).
local args = { ... }
wedge = 19
convolve = 8
background = { q = args[2], r0 = 12 }
streams = { { epsilon = -1.5, mu = 185, r = args[1], theta = 1.5, phi = 0.5, sigma = 2.5 } }
area = {
   { r_min = 16, r_max = 22.5, r_steps = 8,
     mu_min = 160, mu_max = 210, mu_steps = 10,
     nu_min = -1.25, nu_max = 1.25, nu_steps = 4 }
}
