// Stand-ins until the input reader, the python runner and the writers exist;
// each is removed as its real definition lands.
#include "io/hypertable_writer.hpp"
#include "io/input_runner.hpp"
#include "io/python_runner.hpp"

namespace keelo {

Result<void> runInputBlock(Project&, std::string_view) { return fail(Error::NotImplemented); }
Result<void> runPythonBlock(Project&, std::string_view) { return fail(Error::NotImplemented); }
Result<void> writeHypertable(Project&, std::string_view, const Hypertable&) { return fail(Error::NotImplemented); }

}  // namespace keelo
