-- The model of legacy_parameters.txt, as a script.
wedge = 10
convolve = 120

background = { alpha = 1, q = 0.7, r0 = 15, delta = 1, epsilon = 0.5 }

streams = {
   { epsilon = -2, mu = 180, r = 20, theta = 1.5, phi = 0.5, sigma = 2 }
}

area = {
   { r_min = 16, r_max = 22, r_steps = 4,
     mu_min = 100, mu_max = 110, mu_steps = 10,
     nu_min = -1, nu_max = 1, nu_steps = 2 },
   { r_min = 16, r_max = 22, r_steps = 4,
     mu_min = 100, mu_max = 101, mu_steps = 2,
     nu_min = -1, nu_max = 1, nu_steps = 2 }
}
