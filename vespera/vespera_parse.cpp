#include <vespera/vespera_parse.hpp>
