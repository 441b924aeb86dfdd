#include "form/application_record.h"

ApplicationRecord Application;
