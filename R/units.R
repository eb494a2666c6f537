# The units users see and the units the compiled core works in, and every
# conversion between them, used where values enter and leave the core.
#
# Users see calendar ages (cal BP), radiocarbon ages, their errors and the
# outliers' shifts in years; depths in their depth unit (cm, mm or m), which
# the depth scale (R/depth-scale.R) turns into the model's cm; the
# accumulation mean in years per depth unit. The core works in thousands
# of years (kyr): both samplers, the calibration sampler, their files, the
# prediction and the curve files. The adaptive sampler takes depths in m,
# and the samplers' accumulation mean m is in kyr per m (1 kyr/m is
# 10 yr/cm).
#
# Each conversion is written once, with the arithmetic the code has always
# done, so that every number stays the same to the bit: x / 1000 is not
# x * 0.001 in floating point, nor rate / (10 * 100) the same as
# rate / 10 / 100. A caller that needs another order of operations needs
# another helper, not a rewritten one.

# Centimetres per depth unit.
depth_unit_cm <- c(cm = 1, mm = 0.1, m = 100)

# Years per kyr, the factor by which the prediction's routines scale the
# ages they give back.
years_per_kyr <- 1000

# Ages, age differences, radiocarbon ages and errors, shifts: years and kyr.
years_to_kyr <- function(x) x / 1000
kyr_to_years <- function(x) x * 1000

# Depths and depth differences: the model's cm as the adaptive sampler's m;
# `x` depth units of `unit` in m; `x` cm in depth units of `unit` (exact
# arithmetic, no rounding: for depths given by users, depth_convert()).
cm_to_m <- function(x) x / 100
depth_to_m <- function(x, unit) x * depth_unit_cm[[unit]] / 100
cm_to_depth <- function(x, unit) x / depth_unit_cm[[unit]]

# The accumulation mean: the samplers' kyr per m and years per cm.
kyr_m_to_yr_cm <- function(m) m * 10
yr_cm_to_kyr_m <- function(rate) rate / 10

# The accumulation mean per depth unit of `unit`: years per cm as years per
# depth unit; years per depth unit per kyr per m (a gamma prior's rate in
# years per unit is its rate in kyr per m over this); years per depth unit
# as kyr per m.
yr_cm_to_yr_unit <- function(rate, unit) rate * depth_unit_cm[[unit]]
yr_unit_per_kyr_m <- function(unit) 10 * depth_unit_cm[[unit]]
yr_unit_to_kyr_m <- function(rate, unit) rate / yr_unit_per_kyr_m(unit)
