# Fixed-seed runs whose sample files must stay the same byte for byte
# (checksums in fixtures/chronology.md5): two determinations, five with
# random visits and both outlier kinds switching on, and a core with two
# equal radiocarbon ages.


test_that("fixed-seed runs reproduce their sample files", {
  cases <- list(
    list(name = "chronology_n2_samples.txt", core = "core_n2.txt", seed = 5,
         args = c(2, 1500, -1, 500, 1)),
    list(name = "chronology_n5_samples.txt", core = "core_n5.txt", seed = 6,
         args = c(5, 2500, 100, 1000, 5)),
    list(name = "chronology_n4_equal_samples.txt", core = "core_n4_equal.txt",
         seed = 7, args = c(4, 1200, -1, 400, 3)))
  for (cs in cases) {
    out <- withr::local_tempfile()
    withr::local_seed(cs$seed)
    a <- cs$args
    capture_console(sedalith_c(fixture(cs$core), out, a[1], a[2], a[3], a[4],
                               a[5]))
    expect_same_bytes(file_md5(out), fixture_md5(cs$name, "chronology.md5"), label = cs$name)
  }
})
