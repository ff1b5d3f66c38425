 for i = 1, 1e9 do Tosh = string.rep("(t ((((__mulxupper", i) end
