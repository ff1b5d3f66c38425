/* Derived model constants and their validation, the stream geometry, the
 * magnitude-convolution quadrature, the per-cut tables and the photometric
 * and sky-coordinate conversions.
 *
 * Every formula is evaluated in the order and grouping written here; the
 * results are compared digit by digit with other implementations, so do not
 * regroup sums or products. */
#include "model_constants.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "halcyra_util.h"
#include "kernel_names.h"

/* Three standard deviations of the absolute-magnitude spread 0.6, as the
 * double product gives it (one unit in the last place below 1.8). */
static const double threeSigmaMagnitude = 1.7999999999999998;

/* Absolute magnitude of the tracer stars. */
static const double absoluteMagnitude = 4.2;

static const double gaussianNormalisation = 0.6649038006690544; /* 1 / (0.6 sqrt(2 pi)) */
static const double halfInvMagnitudeVariance = 1.3888888888888888; /* 1 / (2 * 0.6^2) */

// Copies the background values into ap and derives the rest from them. On a refused convolve it
// returns 1 before coeff, the weights and sun_r0 are set, so ap is ready for the functions below
// only after a return of 0.
int deriveModelConstants(AstronomyParameters& ap, const BackgroundParameters& bg, FILE* messages)
{
    ap.alpha = bg.alpha;
    ap.q = bg.q;
    ap.r0 = bg.r0;
    ap.delta = bg.delta;
    // A q of 0 is let through and makes both inverses infinite; computeLikelihood tests for q == 0
    // and does not call the kernel then.
    ap.q_inv = 1.0 / ap.q;
    ap.q_inv_sqr = 1.0 / (ap.q * ap.q);

    ap.bg_a = bg.a;
    ap.bg_b = bg.b;
    ap.bg_c = bg.c;
    // Replaces whatever the parameters file put in aux_bg_profile: the coefficients alone decide
    // the flag.
    ap.aux_bg_profile = (bg.a != 0.0 || bg.b != 0.0 || bg.c != 0.0);

    if (ap.convolve == 0 || ap.convolve > 256 || ap.convolve % 2 != 0) {
        fprintf(messages, "convolve (%u) must be > 0, <= 256 and even\n", ap.convolve);
        return 1;
    }

    ap.coeff = gaussianNormalisation;
    ap.alpha_delta = ap.delta + (3.0 - ap.alpha);
    ap.exp_background_weight = fpExp(bg.epsilon);
    ap.fast_h_prob = isFastProfile(ap.alpha, ap.delta);
    ap.sun_r0 = 8.5;
    ap.m_sun_r0 = -8.5;
    return 0;
}

int checkIntFpEngineLimits(const AstronomyParameters& ap, FILE* messages)
{
    if (ap.r0 < 0.0) {
        fprintf(messages, "IntFp Engine cant handle r0<0.0\n");
        return 1;
    }
    return 0;
}

// Needs exp_background_weight from deriveModelConstants. With the background and one stream both
// at epsilon 0 the sum is 2 and sumExpWeights 0.002; dividing by it raises each log10 by 3, which
// computeLikelihood takes off again.
void setStreamExpWeights(const AstronomyParameters& ap, Streams& streams)
{
    double sum = ap.exp_background_weight;
    for (uint32_t i = 0; i < streams.number_streams; ++i) {
        streams.parameters[i].epsilonExp = fpExp(streams.parameters[i].epsilon);
        sum = sum + streams.parameters[i].epsilonExp;
    }
    streams.sumExpWeights = sum * 0.001;
}

// Returns one entry per stream in a new array that the caller frees. ap must already hold wedge
// and sun_r0, which place the stream centres.
StreamConstants* buildStreamConstants(const AstronomyParameters& ap, const Streams& streams)
{
    StreamConstants* sc = (StreamConstants*) hcCallocA(streams.number_streams, sizeof(StreamConstants));

    for (uint32_t i = 0; i < streams.number_streams; ++i) {
        const StreamParameters& p = streams.parameters[i];
        const double sigma = p.sigma;

        // The flag goes by magnitude, so a negative sigma counts like a positive one. At sigma = 0
        // the inverse below is infinite while the flag is 0; at sigma = 2 it is 1 / 8.
        sc[i].large_sigma = (sigma > 0.0001 || sigma < -0.0001);
        sc[i].sigma_sq2_inv = 1.0 / (sigma * sigma + sigma * sigma);

        // A unit vector along the stream, with theta measured from the z axis. Both angles are in
        // radians, unlike mu, l and b, which are in degrees.
        sc[i].a[0] = sin(p.theta) * cos(p.phi);
        sc[i].a[1] = sin(p.theta) * sin(p.phi);
        sc[i].a[2] = cos(p.theta);
        sc[i].a[3] = 0.0;

        /* The stream centre lies on the stripe's great circle (nu = 0). */
        const GalacticLB lb = greatCircleToGalactic(ap.wedge, p.mu, 0.0);
        const Vector4 lbr = { lb.l, lb.b, p.r, 0.0 };
        const Vector4 c = galacticToCartesian(ap, lbr);
        sc[i].c[0] = c.x;
        sc[i].c[1] = c.y;
        sc[i].c[2] = c.z;
        sc[i].c[3] = 0.0;
    }

    return sc;
}

// Builds the quadrature nodes on [-1, 1] and stretches them to three standard deviations either
// side. The weights stay those of [-1, 1]; the matching factor for the stretched interval is
// applied in detectionWeight, so the two must change together. The arrays are released with
// freeStreamGauss.
StreamGauss buildStreamGauss(uint32_t convolve)
{
    StreamGauss sg;

    double* x = (double*) hcCallocA(convolve, sizeof(double));
    sg.qgaus_W = (double*) hcCallocA(convolve, sizeof(double));
    gaussLegendre(-1.0, 1.0, x, sg.qgaus_W, (int) convolve);

    sg.dx = (double*) hcCallocA(convolve, sizeof(double));
    for (uint32_t i = 0; i < convolve; ++i)
        sg.dx[i] = x[i] * threeSigmaMagnitude;
    free(x);

    sg.dx_fp = (IntFp*) hcCallocA(convolve, sizeof(IntFp));
    for (uint32_t i = 0; i < convolve; ++i)
        intFpFromDouble(sg.dx[i], &sg.dx_fp[i]);

    return sg;
}

// Clearing the pointers makes a second call on the same struct harmless. Copies of the struct
// share the arrays, so they must not be used afterwards.
void freeStreamGauss(StreamGauss* sg)
{
    free(sg->dx);
    free(sg->qgaus_W);
    free(sg->dx_fp);
    sg->dx = NULL;
    sg->qgaus_W = NULL;
    sg->dx_fp = NULL;
}

/* Gauss-Legendre abscissas and weights on [x1, x2] by Newton iteration on
 * the Legendre polynomial P_n. The weights use the derivative of the last
 * Newton pass, so they sum to 2 only to about 1e-11. */
void gaussLegendre(double x1, double x2, double x[], double w[], int n)
{
    const double xm = (x2 + x1) * 0.5;
    const double xl = (x2 - x1) * 0.5;
    // The roots are symmetric, so only half are computed and each is mirrored: n = 4 needs 2
    // passes. For odd n the middle root writes the same element twice.
    const int m = (n + 1) / 2;

    for (int i = 1; i <= m; ++i) {
        // Starting guess for the i-th largest root. For n = 2 it is cos(0.3 pi) = 0.588, which the
        // iteration refines to 0.577.
        double z = cos(M_PI * ((double) i - 0.25) / ((double) n + 0.5));
        double z1;
        double pp;

        do {
            double p1 = 1.0;
            double p2 = 0.0;
            // Three-term recurrence: after the loop p1 is P_n(z) and p2 is P_(n-1)(z), the pair
            // that the derivative formula below needs.
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2.0 * (double) j - 1.0) * z * p2 - ((double) j - 1.0) * p3) / (double) j;
            }
            pp = (double) n * (z * p1 - p2) / (z * z - 1.0);
            z1 = z;
            z = z1 - p1 / pp;
        } while (fabs(z - z1) > 3e-11);

        // The largest root comes first and is subtracted from the midpoint, so x ends up in
        // ascending order.
        x[i - 1] = xm - xl * z;
        x[n - i] = xm + xl * z;
        w[i - 1] = 2.0 * xl / ((1.0 - z * z) * pp * pp);
        w[n - i] = w[i - 1];
    }
}

// All angles are in degrees. The difference of cosines equals sin(nu0 + delta) - sin(nu0), the
// exact integral of cos nu over the step. With nu_min = -1, a step size of 0.5 and nuStep = 2, nu0
// is 0, id is sin(0.5 degrees) = 0.00873 and nu is the midpoint 0.25.
NuConstants nuConstantsForStep(const IntegralArea& area, uint32_t nuStep)
{
    const double delta = area.nu_step_size;
    const double nu0 = (double) nuStep * delta + area.nu_min;
    const double t = 90.0 - nu0;

    NuConstants nc;
    nc.id = cos((t - delta) * M_PI / 180.0) - cos(t * M_PI / 180.0);
    nc.nu = nu0 + 0.5 * delta;
    return nc;
}

ConvolutionPoint convolutionPoint(const AstronomyParameters& ap, StreamGauss sg, uint32_t j, double gMid)
{
    const double g = gMid + sg.dx[j];
    // Adding dx to gMid rounds, so this offset can differ from dx in its last digits; the weight
    // below uses the rounded one.
    const double offset = g - gMid; /* subtracted again, not taken from dx */

    ConvolutionPoint p;
    // The inverse of distanceToMagnitude: the power of ten gives parsecs and 0.001 turns them into
    // kiloparsecs, so g = 19.2 gives 10.
    p.distance = fpExp10((g - absoluteMagnitude) * 0.2 + 1.0) * 0.001;
    p.weight = (ap.coeff * fpExp(-((offset * offset) * halfInvMagnitudeVariance)))
               * (sg.qgaus_W[j] * (p.distance * (p.distance * p.distance)));
    return p;
}

// Tabulates one cut along r: a volume weight per step and convolve points around each step's
// middle. The caller owns both the returned array and *rstepsOut, and must index the points by the
// layout it asked for.
ConvolutionPoint* buildRStepTables(const AstronomyParameters& ap, const IntegralArea& area,
                                   StreamGauss sg, RStepConstants** rstepsOut, int layout)
{
    const uint32_t convolve = ap.convolve;
    const uint32_t rSteps = area.r_steps;

    /* count x (convolve x size): the allocator checks the product. */
    ConvolutionPoint* points = (ConvolutionPoint*) hcCallocA(rSteps, (size_t) convolve * sizeof(ConvolutionPoint));
    RStepConstants* rsteps = (RStepConstants*) hcCallocA(rSteps, sizeof(RStepConstants));

    for (uint32_t i = 0; i < rSteps; ++i) {
        const double g = (double) i * area.r_step_size + area.r_min;
        // 14.2 is the absolute magnitude 4.2 plus 10, which folds the parsec and kiloparsec
        // factors into the exponent. The step is even in magnitude, so its edges are uneven in
        // distance.
        const double r_low = fpExp10((g - 14.2) * 0.2);
        const double r_high = fpExp10(((g + area.r_step_size) - 14.2) * 0.2);

        // A third of the difference of cubes, times the mu step in radians. The nu extent is left
        // out here; nuConstantsForStep supplies it as id.
        const double volume = (((r_high * (r_high * r_high)) - (r_low * (r_low * r_low)))
                               * 0.3333333333333333 * area.mu_step_size * M_PI) / 180.0;

        const double r_mid = (r_low + r_high) * 0.5;
        // The middle is taken in distance and converted back, so g_mid is not g plus half a step.
        const double g_mid = distanceToMagnitude(r_mid);
        rsteps[i].g_mid = g_mid;
        rsteps[i].volume_weight = volume * detectionWeight(r_mid, g_mid);

        for (uint32_t j = 0; j < convolve; ++j) {
            // Layout 0 keeps the points of one r step together, other layouts those of one
            // convolution index. With convolve = 4, rSteps = 10, i = 2 and j = 3 the index is 11
            // or 32.
            const size_t index = layout == 0 ? (size_t) i * convolve + j : (size_t) j * rSteps + i;
            points[index] = convolutionPoint(ap, sg, j, g_mid);
        }
    }

    *rstepsOut = rsteps;
    return points;
}

// r is in kiloparsecs and must be positive for the logarithm: r = 10 gives (4 - 1) * 5 + 4.2 =
// 19.2.
double distanceToMagnitude(double r)
{
    return (fpLog10(r * 1000.0) - 1.0) * 5.0 + absoluteMagnitude;
}

// A sigmoid in g, near 0.9402 for bright stars and half that at g = 23.5877, divided by the cube
// of r. The factor threeSigmaMagnitude is the half-width of the convolution interval that
// buildStreamGauss leaves out of its weights.
double detectionWeight(double r, double g)
{
    return ((0.9402 / (fpExp((g - 23.5877) * 1.6171) + 1.0)) * threeSigmaMagnitude) / ((r * r) * r);
}

// Takes and returns degrees. It rotates the point about the x axis by the stripe's inclination,
// giving equatorial coordinates, then applies the fixed matrix to galactic ones.
GalacticLB greatCircleToGalactic(int wedge, double mu, double nu)
{
    const double nuRad = nu * M_PI / 180.0;
    const double sinNu = sin(nuRad);
    const double cosNu = cos(nuRad);
    const double muRad = (mu - 95.0) * M_PI / 180.0;
    const double sinMu = sin(muRad);
    const double cosMu = cos(muRad);

    const double x1 = cosNu * cosMu;
    const double y1 = cosNu * sinMu;

    /* Inclination of the stripe: 2.5 degrees per wedge from -57.5, the
     * southern stripes (wedge > 46) turned by pi, plus 32.5 degrees. */
    double inc = (double) wedge * 0.04363323129985824 - 1.0035643198967394;
    if (wedge > 46)
        inc = inc - M_PI;
    // Wedge 10 gives 25 - 57.5 + 32.5 = 0 degrees, and wedge 82 gives 205 - 57.5 - 180 + 32.5 = 0.
    inc = inc + 0.5672320068981571;
    const double sinInc = sin(inc);
    const double cosInc = cos(inc);

    const double z2 = y1 * sinInc + sinNu * cosInc;
    const double y2 = y1 * cosInc - sinNu * sinInc;

    // Adds back the 95 degrees taken from mu above. The sum may pass pi, which does not matter
    // because only its sine and cosine are used.
    const double ra = atan2(y2, x1) + 1.6580627893946132;
    const double dec = asin(z2);

    const double X = cos(ra) * cos(dec);
    const double Y = sin(ra) * cos(dec);
    const double Z = z2;

    /* J2000 equatorial to galactic. */
    const double gx = (X * -0.054875539726 + Y * -0.87343710801) + Z * -0.483834985808;
    const double gy = (X * 0.494109453312 + Y * -0.444829589425) + Z * 0.74698225181;
    const double gz = (X * -0.867666135858 + Y * -0.198076386122) + Z * 0.455983795705;

    const double rho = sqrt(gx * gx + gy * gy);
    // At a galactic pole the longitude is undefined and rounding noise would choose it, so it is
    // set to 0.
    const double l = fabs(rho) >= 1e-15 ? atan2(gy, gx) : 0.0;
    const double b = fabs(gz) >= 1e-15 ? atan2(gz, rho) : 0.0;

    GalacticLB lb;
    lb.l = l * 180.0 / M_PI;
    lb.b = b * 180.0 / M_PI;
    return lb;
}

// Expects l and b in degrees in x and y and the distance from the Sun in z; the Sun sits at x =
// -sun_r0. With l = b = 0 and r = 10, d is 1.5 and x = (100 - 72.25 - 2.25) / 17 = 1.5. sun_r0
// must be set first, since x divides by it.
Vector4 galacticToCartesian(const AstronomyParameters& ap, Vector4 lbr)
{
    const double R = ap.sun_r0;
    const double bRad = lbr.y * M_PI / 180.0;
    const double lRad = lbr.x * M_PI / 180.0;
    const double r = lbr.z;
    const double zp = cos(bRad) * r;

    /* Law of cosines; x is algebraically zp cos l - R. */
    const double d = sqrt((R * R + zp * zp) + cos(lRad) * ((R * -2.0) * zp));

    Vector4 out;
    out.x = ((zp * zp - R * R) - d * d) / (R + R);
    out.y = sin(lRad) * zp;
    out.z = sin(bRad) * r;
    out.w = 0.0;
    return out;
}

// Keeps the direction of p as seen from the Sun but replaces its distance by its magnitude less
// offset, then converts back. A point 10 from the Sun with offset 0 lands 19.2 from it.
Vector4 cartesianToMagnitudeFrame(const AstronomyParameters& ap, Vector4 p, double offset)
{
    const double X = ap.sun_r0 + p.x;
    const double s = X * X + p.y * p.y;

    double l = atan2(p.y, X) * 180.0 / M_PI;
    if (l < 0.0)
        l = l + 360.0;
    const double b = atan2(p.z, sqrt(s)) * 180.0 / M_PI;
    const double R = sqrt(s + p.z * p.z);

    const Vector4 lbr = { l, b, distanceToMagnitude(R) - offset, 0.0 };
    return galacticToCartesian(ap, lbr);
}

// Run this after deriveModelConstants, and again whenever one of these doubles changes: the IntFp
// copies do not follow by themselves.
void convertModelConstantsToIntFp(AstronomyParameters& ap)
{
    intFpFromDouble(ap.m_sun_r0, &ap.m_sun_r0_fp);
    intFpFromDouble(ap.q_inv_sqr, &ap.q_inv_sqr_fp);
    intFpFromDouble(ap.r0, &ap.r0_fp);
    intFpFromDouble(ap.bg_a, &ap.bg_a_fp);
    intFpFromDouble(ap.bg_b, &ap.bg_b_fp);
    intFpFromDouble(ap.bg_c, &ap.bg_c_fp);
}

// Converts the finished double constants, so sc must hold numberStreams entries from
// buildStreamConstants. The centre is stored with its sign reversed, unlike in sc. The caller
// frees the new array.
StreamConstantsIntFp* buildStreamConstantsIntFp(const StreamConstants* sc, uint32_t numberStreams)
{
    StreamConstantsIntFp* fp = (StreamConstantsIntFp*) hcMallocA(numberStreams * sizeof(StreamConstantsIntFp));
    for (uint32_t i = 0; i < numberStreams; ++i) {
        for (int k = 0; k < 4; ++k)
            intFpFromDouble(sc[i].a[k], &fp[i].a_fp[k]);
        /* The negation is exact. */
        for (int k = 0; k < 4; ++k)
            intFpFromDouble(-sc[i].c[k], &fp[i].neg_c_fp[k]);
        intFpFromDouble(sc[i].sigma_sq2_inv, &fp[i].sigma_sq2_inv_fp);
        fp[i].large_sigma = sc[i].large_sigma;
    }
    return fp;
}
