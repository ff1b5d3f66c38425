-- The smallest complete parameters script.
wedge = 10

background = { q = 1, r0 = 2 }

streams = { }

area = {
   {
      r_min = 16, r_max = 22, r_steps = 4,
      mu_min = 100, mu_max = 110, mu_steps = 10,
      nu_min = -1, nu_max = 1, nu_steps = 2
   }
}
