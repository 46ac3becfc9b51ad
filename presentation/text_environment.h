// The presentation's text-engine environment: one per presentation, with
// the engine's port over the presentation's reference DC and its drawn
// colours, and one engine context per page, beside the page's object
// context. Text blocks find both through the view and the page context.
#pragma once

struct PrsDoc;
struct PrsPage;

int PrsCreateTextEnv(PrsDoc* doc);
void PrsDestroyTextEnv(PrsDoc* doc);
int PrsPageCreateTextContext(PrsPage* page);
void PrsPageDestroyTextContext(PrsPage* page);
