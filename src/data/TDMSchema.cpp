#include "data/TDM.h"

// Fields of the family's tables. Filled in with the library schema.
void TDM::declareSchema() {}

void TDM::wireEvents() {}
