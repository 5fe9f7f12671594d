// Types key strokes into whichever window has the keyboard focus.
#pragma once

#include "typing_plan.h"

class Typer
{
public:
    virtual ~Typer() = default;

    // Types the whole plan; types nothing and answers false when some key cannot be produced.
    virtual bool type(const TypingPlan& plan) = 0;
};
