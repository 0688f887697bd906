# SPDX-License-Identifier: MIT
"""The quality benchmark's measures of an output picture against its source,
both read as 8-bit RGB arrays of one shape.

psnr          over all channels, in dB (inf when identical)
ssim          scikit-image's structural similarity, the mean of the channels
blurred_psnr  PSNR once both pictures are blurred (Gaussian, sigma 1): what
              the eye integrates, so dithered noise counts less than banding
specks        the share of smooth-area pixels (the source's 5x5 luminance
              standard deviation below 2.5) whose largest channel error
              exceeds 16
p999          the 99.9th percentile of the largest channel error
colours       distinct colours in the output
"""
import numpy
from scipy import ndimage
from skimage.metrics import structural_similarity

SMOOTH_DEVIATION = 2.5
SPECK_ERROR = 16


def psnr_of(a, b):
    mse = numpy.mean((a.astype(numpy.float64) - b) ** 2)
    return float("inf") if mse == 0 else float(10 * numpy.log10(255.0**2 / mse))


def blurred(picture):
    planes = [ndimage.gaussian_filter(picture[:, :, c].astype(numpy.float32), 1.0) for c in range(3)]
    return numpy.stack(planes, axis=2)


def smooth_area(source):
    luma = source.astype(numpy.float32) @ numpy.array([0.299, 0.587, 0.114], dtype=numpy.float32)
    mean = ndimage.uniform_filter(luma, 5)
    mean_square = ndimage.uniform_filter(luma * luma, 5)
    return numpy.sqrt(numpy.maximum(mean_square - mean * mean, 0.0)) < SMOOTH_DEVIATION


def measure(source, output):
    error = numpy.abs(source.astype(numpy.int16) - output.astype(numpy.int16)).max(axis=2)
    smooth = smooth_area(source)
    ssim = numpy.mean([
        structural_similarity(source[:, :, c].astype(numpy.float32), output[:, :, c].astype(numpy.float32),
                              data_range=255)
        for c in range(3)
    ])
    colours = len(numpy.unique(output.reshape(-1, 3).view(numpy.dtype((numpy.void, 3)))))
    return {
        "psnr": psnr_of(source, output),
        "ssim": float(ssim),
        "blurred_psnr": psnr_of(blurred(source), blurred(output)),
        "specks": float(numpy.count_nonzero(error[smooth] > SPECK_ERROR) / max(1, numpy.count_nonzero(smooth))),
        "p999": float(numpy.percentile(error, 99.9)),
        "colours": colours,
    }
