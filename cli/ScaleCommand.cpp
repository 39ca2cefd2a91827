#include <cstdio>
#include <exception>
#include <memory>

#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/Output.h"
#include "commands/Commands.h"
#include "imageio/ImageIO.h"
#include "platform/Exception.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDownContract.h"

int RunScale(const std::vector<std::string>& Args)
{
    std::set<std::string> flags = kOutputFlags;
    flags.insert("--no-validate");
    const TArguments parsed = ParseArguments(Args, flags, kOutputValues, kScaleUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Shrinks the picture INPUT by FACTOR (decimal, with a full stop; at least 1) with the\n"
            "implementation NAME and writes OUTPUT in the format its extension names. A candidate\n"
            "is validated in a separate process first and not run when it fails (unless\n"
            "--no-validate).\n"
            "%s",
            kScaleUsage, OutputHelp(false).c_str());
        return kExitSuccess;
    }
    if (parsed.Positional.size() != 4)
        throw TUsageError{"scale takes NAME, FACTOR, INPUT and OUTPUT", kScaleUsage};
    const std::string& name = parsed.Positional[0];
    const TScaleDownEntry implementation = ResolveImplementation(name, kScaleUsage);
    const float factor = ParseFactor(parsed.Positional[1], kScaleUsage);
    const std::string& input = parsed.Positional[2];
    const std::string& output = parsed.Positional[3];
    const TOutputOptions outputOptions = ParseOutputOptions(parsed, TResultKind::Scale, kScaleUsage);

    // Everything that can be judged without the picture is judged first: loading and scaling a
    // large picture takes seconds and gigabytes, and its result would be thrown away. Every
    // implementation refuses such a factor with the contract's message; this says it at once.
    if (!(factor >= 1.0f))
        throw Exception(name + ": " + contract::kScaleFactorTooSmall);
    try {
        CheckPictureOutput(output);
    } catch (const Exception& error) {
        throw TUsageError{error.Message(), kScaleUsage};
    }

    // Beside the source: the result, its image for the writer and the encoded bytes, each at
    // most 1 / factor^2 of it.
    const double resultShare = 1.0 / (double(factor) * double(factor));
    std::unique_ptr<TBitmap> source = LoadPicture(input, 3 * resultShare);
    if (source->PixelFormat() != pf32bit)
        source->SetPixelFormat(pf32bit);
    if (parsed.Has("--no-validate"))
        SetCandidatesNeedValidation(false);
    std::unique_ptr<TBitmap> result;
    try {
        PrepareToRunInProcess(implementation.Function);
        result = implementation.Function(*source, factor);
    } catch (const std::exception& error) {
        throw Exception(name + ": " + error.what());
    }
    SavePicture(*result, output);
    EmitResult(outputOptions, TScaleResult{input, source->Width(), source->Height(), output, result->Width(),
                                           result->Height(), std::string(implementation.Name), factor});
    return kExitSuccess;
}
