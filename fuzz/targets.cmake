# The fuzz targets, one list for the libFuzzer builds and the cross builds'
# random runs.
set(QK_FUZZ_TARGETS fuzz_readers fuzz_number fuzz_config fuzz_import fuzz_keys)
