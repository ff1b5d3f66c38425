"""fpExp's fast forms decide an argument only where the engine's fraction
of x*K (K = log2(e) to 96 bits, intFpLog2E) is not within 2^-90 of an
integer. For every double x with |x| <= 700.5 and every nonzero integer n,
x*K lies at least 2^-56.96 from n: the doubles closest to n/K on each side
are the nearest ones, so it is enough to check those, in exact rational
arithmetic, for |n| <= 1011. K is read from the engine's source."""
import math
import re
import sys
from fractions import Fraction

source = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r"intFpLog2E = \{ \{ 0x([0-9A-Fa-f]+)u, 0x([0-9A-Fa-f]+)u, 0x([0-9A-Fa-f]+)u \}, (-?\d+) \}",
              source)
if not m:
    sys.exit("intFpLog2E not found in " + sys.argv[1])
w0, w1, w2 = (int(m.group(i), 16) for i in (1, 2, 3))
K = Fraction((w2 << 64) | (w1 << 32) | w0, 2**95) * Fraction(2) ** int(m.group(4))
assert abs(float(K) - 1.0 / math.log(2.0)) < 1e-15, "K is not log2(e)"

bound = Fraction(2) ** -57  # 2^-56.96 > 2^-57: the contract's margin, rounded down
worst = None
for n in range(-1011, 1012):
    if n == 0:
        continue
    t = Fraction(n) / K
    near = float(t)  # correctly rounded
    for x in (math.nextafter(near, -math.inf), near, math.nextafter(near, math.inf)):
        if abs(x) > 700.5:
            continue
        d = abs(Fraction(x) * K - n)
        if worst is None or d < worst[0]:
            worst = (d, x, n)
d, x, n = worst
print("closest: x = %r, n = %d, |x K - n| = 2^%.3f" % (x, n, math.log2(d)))
if d < bound:
    sys.exit("x K comes within 2^-57 of an integer: the fast forms' proof does not hold")
