#include <vespera/moment.hpp>
