#include "form/application_sequence.h"

// The form is not there yet: the menu item changes nothing.
void RunApplication() {}
