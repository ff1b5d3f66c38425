-- The model of tiny_one_stream_params.txt, as a script.
wedge = 19
convolve = 8
background = { alpha = 1, q = 0.7, r0 = 12.0, delta = 1, epsilon = 0.0 }
streams = {
{ epsilon = -1.5, mu = 185, r = 20, theta = 1.5, phi = 0.5, sigma = 2.5 }
}
area = {
{ r_min = 16, r_max = 22.5, r_steps = 8, mu_min = 160, mu_max = 210, mu_steps = 10, nu_min = -1.25, nu_max = 1.25, nu_steps = 4 },
{ r_min = 16, r_max = 22.5, r_steps = 8, mu_min = 200, mu_max = 210, mu_steps = 2, nu_min = -1.25, nu_max = 1.25, nu_steps = 2 }
}
