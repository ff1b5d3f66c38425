-- The model of tiny_one_stream_params.txt (fast background profile), its
-- background and stream taken from the fit arguments.
defaultArgMapping({ ... })

wedge = 19
convolve = 8
area = {
   { r_min = 16, r_max = 22.5, r_steps = 8,
     mu_min = 160, mu_max = 210, mu_steps = 10,
     nu_min = -1.25, nu_max = 1.25, nu_steps = 4 },
   { r_min = 16, r_max = 22.5, r_steps = 8,
     mu_min = 200, mu_max = 210, mu_steps = 2,
     nu_min = -1.25, nu_max = 1.25, nu_steps = 2 }
}
