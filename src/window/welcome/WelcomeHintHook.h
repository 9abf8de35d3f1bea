// Puts the welcome hint over the main window's page area while no tab is
// shown: it goes when the first tab opens and comes back when the last one
// closes.
#pragma once

class TMainForm;
class TWelcomeHint;

TWelcomeHint *AttachWelcomeHint(TMainForm *form);
