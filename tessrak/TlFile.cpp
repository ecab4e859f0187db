#include "tessrak/TlFile.h"
