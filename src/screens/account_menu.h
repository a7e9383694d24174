// The account footer of the signed-in screens, filled from the App: the user's name and picture,
// the theme, and the sign-out actions.
#pragma once

#include "ui/app_shell.h"

AccountMenu MakeAccountMenu();
