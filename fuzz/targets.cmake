# The fuzz targets, one list for the libFuzzer builds and the cross builds'
# random runs.
set(QK_FUZZ_TARGETS fuzz_readers fuzz_number fuzz_config fuzz_import fuzz_keys fuzz_transfer)
# The targets that read as quorkeep-db does, and link it.
set(QK_FUZZ_DB_TARGETS fuzz_transfer)
