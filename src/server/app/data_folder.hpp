// The data folder: the `--data` value, used as given (relative to the
// working directory), except that an older installation's "vorne-data" is
// taken over when the default "qev-data" is asked for and does not exist.
#pragma once

#include <filesystem>

namespace qev::app {

// When `data` is the path "qev-data" (compared component by component, so
// "qev-data/" counts too), nothing named "qev-data" exists and
// "vorne-data/vorne.db" is a regular file, renames "vorne-data" to
// "qev-data"; when that rename fails, the folder is "vorne-data", used where
// it is. Every other case gives `data` unchanged. Prints nothing; never fails.
std::filesystem::path settle_data_folder(const std::filesystem::path& data);

}  // namespace qev::app
