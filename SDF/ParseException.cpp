#include "SDF/ParseException.h"
