-- The model of legacy_parameters.txt from its fit arguments
-- (q, r0, then epsilon, mu, r, theta, phi, sigma of the stream).
defaultArgMapping({ ... })
background.epsilon = 0.5

wedge = 10
area = {
   { r_min = 16, r_max = 22, r_steps = 4,
     mu_min = 100, mu_max = 110, mu_steps = 10,
     nu_min = -1, nu_max = 1, nu_steps = 2 },
   { r_min = 16, r_max = 22, r_steps = 4,
     mu_min = 100, mu_max = 101, mu_steps = 2,
     nu_min = -1, nu_max = 1, nu_steps = 2 }
}
