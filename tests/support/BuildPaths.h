#pragma once
// Where this build put its programs and where the test data lies. Every test
// of a binary sees these names (the build includes this header first), but
// their values live in one file the build writes: compiled into each test,
// the paths of one checkout would make every test's object differ from a
// checkout's in another folder, so that none could be reused from the
// compiler cache.
//
// The names sit outside kyv::, where a kyv::testing would hide GoogleTest's
// testing:: from the tests.
namespace kyv_build_paths {

// The shared PDF corpus the build recorded (tests/support/Corpus.h lets
// $RASTAVO_CORPUS name another).
const char* BuiltCorpusDir();
// The rastavo program of this build.
const char* BuiltRastavoBin();
// The folder of the tests' own data, tests/data.
const char* BuiltTestDataDir();
// The command server program of this build; empty when it is not built.
const char* BuiltPelmorserverBin();

}  // namespace kyv_build_paths

#define KYV_CORPUS_DIR (::kyv_build_paths::BuiltCorpusDir())
#define KYV_RASTAVO_BIN (::kyv_build_paths::BuiltRastavoBin())
#define KYV_TEST_DATA_DIR (::kyv_build_paths::BuiltTestDataDir())
#define KYV_PELMORSERVER_BIN (::kyv_build_paths::BuiltPelmorserverBin())
