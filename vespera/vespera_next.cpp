#include <vespera/vespera.hpp>
