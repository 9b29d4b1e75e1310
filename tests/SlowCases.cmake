# Read by ctest once the cases are listed.  The cases that take seconds each
# by ctest's own timings (a few seconds and more in the 32-bit build) carry
# the label `slow`, so that `ctest -LE slow` leaves a quick loop: random
# sequences of incremental saves, comparisons with Ghostscript's rasters and
# decoders, every depth, text encoding and cipher through qpdf, and faults
# injected at every write of a section.
set(slow_cases
  host.Files/IncrementalSequence.HundredsOfStepsKeepTheFileSound/plain
  host.Files/IncrementalSequence.HundredsOfStepsKeepTheFileSound/rc4_40
  host.Files/IncrementalSequence.HundredsOfStepsKeepTheFileSound/rc4_128
  host.Files/IncrementalSequence.HundredsOfStepsKeepTheFileSound/aes_128
  host.Files/IncrementalSequence.HundredsOfStepsKeepTheFileSound/aes_256
  host.Methods/EncryptedSaveOracles.NewFilesAndEverySectionOpenWithEitherPasswordOnly/rc4_40
  host.Methods/EncryptedSaveOracles.NewFilesAndEverySectionOpenWithEitherPasswordOnly/rc4_128
  host.Methods/EncryptedSaveOracles.NewFilesAndEverySectionOpenWithEitherPasswordOnly/aes_128
  host.Methods/EncryptedSaveOracles.NewFilesAndEverySectionOpenWithEitherPasswordOnly/aes_256
  host.CcittEncoder.AdversarialImagesDecodeToTheirBits
  host.LzwEncoder.GhostscriptsLzwDecodeGivesTheInputBack
  interp.RasterMatch.PagesMatchTheCommandAtEveryDepth
  interp.PostScriptRender.AwkwardFileNamesRenderTheRightFile
  interp.PostScriptPagesMatch.RealProducersPagesAreWholeAndMatchTheCommand
  interp.KeptInterpreter.LongMixedSequenceMatchesNewInstances
  interp.BandedRender.BandsGiveThePixelsOfTheWholePageAtEveryDepth
  interp.RealWorldRender.PagesAreMeasuredAsGsDrawsThemAndRenderWhole
  interp.RealWorldRender.EpsCropSizesAreGsCropSizesOnAGridOfHalves
  interp.RealWorldRender.PostScriptPagesOfTheirOwnSizesAreMeasuredAndRenderedSo
  boundary.SaveRequest.EveryDepthTextAndEncryptionPassesQpdfAndRendersBack
  pdfread.FlateStreamTest.DecodesWhatZlibCompressedAtEveryLevelAndStrategy
  pdfwrite.IncrementalRollback.ShortWritesAnywhereInASection
  pdfread.QpdfAgreement.ModernCopiesAgreeAndOpenWithEitherPassword
  host.RealFaults.KilledAtRandomMomentsTheFileStillReads
  host.CommandLineFaults.AStopSignalEndsARenderingByThatSignalAndLeavesNoCopy
  host.CommandLineFaults.AFailedOrKilledRenderingLeavesTheOldImageAsItWas
  host.CommandLineFaults.ASaveStoppedBySignalIsFinishedFirst
  host.RealFaults.KilledAtEveryWriteOfEachKindOfSectionTheNextRequestHeals
  host.RealFaults.AFailedWriteAnywhereInASectionLeavesTheFileAsItWas
  host.ModuleReload.ThousandsOfLoadsEachWithARequestNeverRunOut
  host.ThreadStress.APoolOfSixteenThreadsForMinutesHasTheAnswersOfOne
  pdfread.SmallStack.ThePageQueryMeasuresHostileFiles
  pdfread.SmallStack.EveryObjectAndStreamOfHostileFilesIsRead
  boundary.SmallStackInfo.HostilePdfFilesAreMeasuredOrRefused
  host.StreamsCommandTest.HostileFilesOnASmallStack
  pdfread.LzwStream.DecodesWhatGhostscriptEncodedWithEitherCodeWidthRule
  host.SaveImages.RenderedImagesKeepTheirResolutionAndTiffHoldsEveryPage
)
foreach(encoding plain_1 plain_2 plain_4 plain_8 plain_24 g3_1 g3_2d_1 g4_1 g3_via_host_1 g3_2d_via_host_1
                 g4_via_host_1 jbig2_1 lzw_1 lzw_2 lzw_4 lzw_8 lzw_24 jpeg_8 jpeg_24 jpeg_422_24 jpeg_411_24
                 jpeg_422_8 jpeg_via_host_24 jpeg_422_via_host_24 jpeg_411_via_host_8)
  list(APPEND slow_cases
       host.Encodings/CompressedSave.EveryTextEncodingAndCipherRendersBackNewAndAppendedPages/${encoding})
endforeach()
foreach(case IN LISTS slow_cases)
  string(REGEX MATCH "^[^.]+" suite "${case}")
  # Suites that this build leaves out (the 32-bit ones in a 64-bit build).
  if(NOT DEFINED test_${suite}_TESTS)
    continue()
  endif()
  list(FIND test_${suite}_TESTS "${case}" found)
  if(found EQUAL -1)
    message(WARNING "no case ${case} to label slow: renamed or removed?")
  else()
    # Started first (ctest runs the costliest first), so that a long case
    # does not begin while the quick ones are ending and hold the stage up.
    set(cost 100)
    if(case MATCHES "ForMinutes|HundredsOfSteps")
      set(cost 1000)
    endif()
    # The sanitizer builds take several times as long as the others.
    set_tests_properties("${case}" PROPERTIES LABELS "${suite};slow" COST ${cost} TIMEOUT 2400)
  endif()
endforeach()
