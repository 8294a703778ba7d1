/*
 * The one global profile object, which starts empty with port 0.
 */
#include "storage/Profile.h"

TProfile Profile;
