# Compiler flags every target gets. No fused multiply-add: the order and
# rounding of every product and sum is part of the result.
function(halcyra_target_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
endfunction()

# Some GCC versions fold contractions at -O levels even without -ffp-contract;
# keep it off globally too, for code compiled outside halcyra_target_flags.
string(APPEND CMAKE_C_FLAGS " -ffp-contract=off")
string(APPEND CMAKE_CXX_FLAGS " -ffp-contract=off")
