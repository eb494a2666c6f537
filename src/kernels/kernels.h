// The numerical kernels, exported from the shared library with C linkage
// under their own names, arguments by value (diff takes its count through
// a pointer, the form in which the entry points receive counts).
#ifndef SEDALITH_KERNELS_KERNELS_H
#define SEDALITH_KERNELS_KERNELS_H

#ifdef __cplusplus
extern "C" {
#endif

// Bounded normal random walk (truncated_walk.cpp). The callers load R's
// generator state before drawing.
double rtruncn(double lower, double upper);
double truncatedwalk(double current, double sd, double lower, double upper);
double truncatedrat(double current, double sd, double lower, double upper,
                    double proposed);
double UpdateMCMC(double newLog, double oldLog, double newValue,
                  double oldValue, double rat);

// Tweedie densities with 1 < p < 2 (tweedie.cpp).
double dtweedielogwsmallp(double y, double phi, double p);
double dtweedieseriessmallp(double p, double y, double mu, double phi);
double dtweediep1(double y, double p, double mu, double phi);

// Array, depth-window and counting utilities (utilities.cpp).
int diff(const double* values, const int* n, double* out);
int compare(const void* a, const void* b);
int seq(double from, double to, double n, double* out);
double Max(const double* values, int n);
double Max2(double a, double b);
double linearinterp(int n, double x, const double* xs, const double* ys);
int GetLengthCurrentDepths(double lower, double upper, const double* depths,
                           int n);
int GetCurrentDepths(double lower, double upper, const double* depths, int n,
                     double* out);
int GetCurrentDepthRows(double lower, double upper, const double* depths,
                        int n, int* rows);
int fact(int n);
double dlogbinom(int k, int n, double p);

#ifdef __cplusplus
}
#endif

#endif
