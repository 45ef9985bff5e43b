// Movies inside disc images for the commands that play them: a movie named
// "IMAGE//PATH" is copied out into a private folder under its own name, and
// the player runs on that copy.
#pragma once

#include <stdint.h>

#include <string>

#include "disc/disc_image.h"
#include "export/movie_input.h"

// OpenMovieInput for "IMAGE//PATH"; kindOverride as there. Throws a Failure
// without a subject.
void OpenImageMovieInput(const std::string& imagePath, const std::string& inner,
                         const std::string& kindOverride, MovieInput* input);
