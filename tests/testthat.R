library(testthat)
library(sedalith)

test_check("sedalith")
