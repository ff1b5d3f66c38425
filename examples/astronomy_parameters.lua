-- The example workunit of astronomy_parameters.txt as a parameters script:
-- the same model and integration cut, so the worker prints the same result
-- block for either file.
--
-- The fit values the project's server appends to the command line
-- (-np 14 -p q r0, then epsilon mu r theta phi sigma for each stream) reach
-- the script as its arguments, as strings. When there are any,
-- defaultArgMapping builds the background (alpha 1, delta 1, epsilon 0) and
-- the streams from them, as the worker does with the legacy file's values.

wedge = 19
convolve = 120

local fit = { ... }
if #fit > 0 then
    defaultArgMapping(fit)
else
    -- A broken power law (alpha = delta = 1: the fast profile), flattened
    -- by q, with core radius r0 (kpc).
    background = { alpha = 1, q = 0.6, r0 = 10.0, delta = 1, epsilon = 0.0 }

    -- Two streams: weight epsilon, centre at stripe coordinate mu (degrees)
    -- and distance r (kpc), axis angles theta and phi (radians), width
    -- sigma (kpc).
    streams = {
        { epsilon = -1.0, mu = 180, r = 22, theta = 1.2, phi = 2.8, sigma = 3.0 },
        { epsilon = -2.5, mu = 215, r = 12, theta = 0.8, phi = -1.0, sigma = 1.5 },
    }
end

-- One cut, the whole wedge: r is the apparent magnitude, mu and nu the
-- stripe coordinates in degrees.
area = {
    { r_min = 16, r_max = 22.5, r_steps = 60,
      mu_min = 135, mu_max = 235, mu_steps = 100,
      nu_min = -1.25, nu_max = 1.25, nu_steps = 12 },
}
