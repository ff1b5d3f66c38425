local args = { ... }
defaultArgMapping({ args[1], args[2], -2, 180, 20, 1.5, 0.5, 2 })
wedge = 10
convolve = 2 * 60
local v = Vector.create(1, 2, 3) * 2
local g = DSFMT.create(7)
area = { { r_min = 16, r_max = 22, r_steps = 4, mu_min = 100 + v.x - 2, mu_max = 110, mu_steps = 10,
           nu_min = -1, nu_max = 1, nu_steps = 2 + 0 * g:random() } }
