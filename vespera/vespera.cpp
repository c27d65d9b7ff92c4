// Expression entry points: parsing and the next-time search.
#include <vespera/vespera.hpp>

#include <vespera/vespera_parse.hpp>

namespace vespera {

// ---- parse and Parse ------------------------------------------------------

// ---- Next and NextN -------------------------------------------------------

}  // namespace vespera
