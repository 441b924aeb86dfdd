#include "output/application_record.h"

ApplicationRecord Application;
