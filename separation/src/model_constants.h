/* Derived model constants, the stream geometry, the magnitude-convolution
 * quadrature, the per-cut tables and the photometric and sky-coordinate
 * conversions. */
#ifndef MODEL_CONSTANTS_H
#define MODEL_CONSTANTS_H

#include <stdint.h>

#include "intfp.h"
#include "separation_types.h"

typedef struct {
    double x, y, z, w;
} Vector4;

typedef struct {
    double a[4];
    double c[4];
    double sigma_sq2_inv;
    int large_sigma;
} StreamConstants;

/* The integer-only kernel's form of one stream's constants. */
typedef struct {
    IntFp a_fp[4];
    IntFp neg_c_fp[4];
    IntFp sigma_sq2_inv_fp;
    int large_sigma;
} StreamConstantsIntFp;

typedef struct {
    double* dx;
    double* qgaus_W;
    IntFp* dx_fp;
} StreamGauss;

typedef struct {
    double nu;
    double id;
} NuConstants;

typedef struct {
    double volume_weight;
    double g_mid;
} RStepConstants;

typedef struct {
    double distance;
    double weight;
} ConvolutionPoint;

typedef struct {
    double x, y, z, w;
} LineOfSight;

typedef struct {
    IntFp x, y, z;
} LineOfSightIntFp;

typedef struct {
    double l, b;
} GalacticLB;

int deriveModelConstants(AstronomyParameters& ap, const BackgroundParameters& bg);
/* The IntFp copies of m_sun_r0, q_inv_sqr, r0, bg_a, bg_b and bg_c that the
 * integer-only kernel reads (processors without a floating-point unit). */
void convertModelConstantsToIntFp(AstronomyParameters& ap);
void setStreamExpWeights(const AstronomyParameters& ap, Streams& streams);
StreamConstants* buildStreamConstants(const AstronomyParameters& ap, const Streams& streams);
StreamGauss buildStreamGauss(uint32_t convolve);
void freeStreamGauss(StreamGauss* sg);
void gaussLegendre(double x1, double x2, double x[], double w[], int n);
NuConstants nuConstantsForStep(const IntegralArea& area, uint32_t nu_step);
ConvolutionPoint* buildRStepTables(const AstronomyParameters& ap, const IntegralArea& area,
                                   StreamGauss sg, RStepConstants** rstepsOut, int layout);
double distanceToMagnitude(double r);
double detectionWeight(double r, double g);
GalacticLB greatCircleToGalactic(int wedge, double mu, double nu);
Vector4 galacticToCartesian(const AstronomyParameters& ap, Vector4 lbr);
Vector4 cartesianToMagnitudeFrame(const AstronomyParameters& ap, Vector4 p, double offset);

#endif
