// The update blocks of one iteration, run in this order by the driver, and
// the visiting rule they share.
#ifndef SEDALITH_CHRONOLOGY_BLOCKS_H
#define SEDALITH_CHRONOLOGY_BLOCKS_H

#include "chronology/classic/state.h"

namespace sl {

// The determination of visit v: depth order in the first iterations, so
// that every cache is filled at iteration 0, then a uniform index drawn
// before any other draw of the visit.
int visited_determination(int k, int v, int n);

void update_ages(Sampler& s, int k);
void update_outlier1(Sampler& s, int k);
void update_shift1(Sampler& s, int k);
void update_outlier2(Sampler& s, int k);
void update_shift2(Sampler& s, int k);
void update_accumulation_mean(Sampler& s, int k);
void update_accumulation_dispersion(Sampler& s, int k);

}  // namespace sl

#endif
