-- The model of tiny_one_stream_params.txt with q = 0.625, reached through a
-- subnormal number: 2^-1060 lies below the smallest normal double (2^-1022)
-- and is exact as a subnormal one (the smallest is 2^-1074); scaled back up
-- by 2^1000 and 2^57 it is 2^-3, so q = 0.5 + 0.125 = 0.625 exactly. Where
-- subnormals are flushed to zero, q comes out as 0.5.
local tiny = 2^-1000 * 2^-60
wedge = 19
convolve = 8
background = { alpha = 1, q = 0.5 + (tiny * 2^1000) * 2^57, r0 = 12.0, delta = 1, epsilon = 0.0 }
streams = {
{ epsilon = -1.5, mu = 185, r = 20, theta = 1.5, phi = 0.5, sigma = 2.5 }
}
area = {
{ r_min = 16, r_max = 22.5, r_steps = 8, mu_min = 160, mu_max = 210, mu_steps = 10, nu_min = -1.25, nu_max = 1.25, nu_steps = 4 },
{ r_min = 16, r_max = 22.5, r_steps = 8, mu_min = 200, mu_max = 210, mu_steps = 2, nu_min = -1.25, nu_max = 1.25, nu_steps = 2 }
}
