#!/usr/bin/perl
# Checks a screenshot of the main window against what the waveform view must show for a
# document whose every channel holds one constant sample value.
#
#   view_pixels.pl IMAGE.ppm geometry
#     prints "LEFT RULER WAVE_WIDTH BOTTOM": the window column of the view's first wave
#     column, the row of the ruler's border line, the wave area's width and the row
#     below the view.
#   view_pixels.pl IMAGE.ppm drawn
#     prints the number of wave columns that show the waveform's colour and the wave
#     area's width; exit status 1 when fewer than nine in ten of the columns do (for a
#     document that sounds from start to end, drawn whole).
#   view_pixels.pl IMAGE.ppm check FRAMES LEVELS CURSOR SELECTION
#     FRAMES: the document's length, shown whole. LEVELS: the sample value of each
#     channel, comma-separated. CURSOR: home, end, step (one key step right of home) or
#     x:N (put there by the mouse at view column N). SELECTION: none, or A:B, a drag
#     from view column A to B. Every pixel of the wave area is compared, except the
#     dashed grid columns, the cursor's five columns and the first two columns, where
#     the waveform joins its lane's centre: the guide, centre and separator lines and
#     the waveform's row in each lane, the background elsewhere, all blended with the
#     selection colour inside the selection. Exit status 1, the first differences on
#     standard error.
#
# The view's geometry is found from its colours: the background of the wave area, its
# grey border line on top, the border column on the right. Nothing inside glyphs is read.
use strict;
use warnings;

my @Back = (30, 30, 30);
my @Wave = (0, 191, 255);
my @Guide = (111, 135, 159);
my @Centre = (140, 23, 23);
my @Separator = (255, 255, 255);
my @Cursor = (255, 255, 0);
my @Border = (150, 150, 150);
my @Black = (0, 0, 0);
my @Selection = (255, 238, 221);
my $Alpha = 64;

my ($file, $command, @args) = @ARGV;
die "usage: view_pixels.pl IMAGE.ppm geometry|check ...\n" unless defined $command;

# ---- the image ----------------------------------------------------------------------
open(my $fh, '<:raw', $file) or die "cannot read $file: $!\n";
my $data = do { local $/; <$fh> };
close $fh;
$data =~ s/\AP6\s+(\d+)\s+(\d+)\s+(\d+)\s//s or die "$file is not a binary PPM\n";
my ($W, $H, $max) = ($1, $2, $3);
my $bytes = $max > 255 ? 2 : 1;

sub pixel {
  my ($x, $y) = @_;
  my $at = ($y * $W + $x) * 3 * $bytes;
  return $bytes == 1 ? unpack('C3', substr($data, $at, 3)) : map { $_ >> 8 } unpack('n3', substr($data, $at, 6));
}
sub same { my ($a, $b) = @_; return "@$a" eq "@$b"; }
sub near {
  my ($a, $b) = @_;
  for my $i (0 .. 2) { return 0 if abs($a->[$i] - $b->[$i]) > 1; }
  return 1;
}
sub show { return sprintf('(%d, %d, %d)', @{$_[0]}); }

# ---- arithmetic as the view does it -----------------------------------------------
sub float32 { return unpack('f', pack('f', $_[0])); }
# Nearest integer, halves to even.
sub round_even {
  my $x = shift;
  my $r = int($x + 0.5);
  $r-- if $r > $x + 0.5;
  $r-- if $r - $x == 0.5 && $r % 2;
  return $r;
}
sub blend {
  my $d = shift;
  return [map { int(($Selection[$_] * $Alpha + $d->[$_] * (255 - $Alpha) + 127) / 255) } 0 .. 2];
}

# ---- where the view is -------------------------------------------------------------
sub geometry {
  # The wave area's columns and rows are those where the background shows in more than
  # half of the other's: text drawn elsewhere in the window may hold a few pixels of that
  # grey, the lines and the cursor cover only some.
  my (@inColumn, @inRow);
  for my $y (0 .. $H - 1) {
    for my $x (0 .. $W - 1) {
      next unless same([pixel($x, $y)], \@Back);
      $inColumn[$x]++;
      $inRow[$y]++;
    }
  }
  my @rows = grep { ($inRow[$_] // 0) >= 50 } 0 .. $H - 1;
  die "no wave area in $file\n" unless @rows;
  my @columns = grep { ($inColumn[$_] // 0) > @rows / 2 } 0 .. $W - 1;
  die "no wave area in $file\n" unless @columns;
  my ($left, $right) = ($columns[0], $columns[-1]);
  @rows = grep { ($inRow[$_] // 0) > ($right - $left) / 2 } 0 .. $H - 1;
  die "no wave area in $file\n" unless @rows;
  my ($top, $bottom) = ($rows[0], $rows[-1]);
  # A grid line or the cursor may cover the wave area's first or last column whole.
  my $ruler = $top - 1;
  my $covered = sub {
    my $x = shift;
    return 0 if $x < 0 || $x >= $W;
    for my $y ($top .. $bottom) {
      my @p = pixel($x, $y);
      my $dash = int(($y - $ruler) / 3) % 2 ? \@Separator : \@Black;
      return 0 unless same(\@p, \@Cursor) || same(\@p, $dash) || near(\@p, blend($dash));
    }
    return 1;
  };
  my $border = sub {
    my $x = shift;
    return $x < $W && (grep { same([pixel($x, $_)], \@Border) } $top .. $bottom) > ($bottom - $top) / 2;
  };
  $left-- while $covered->($left - 1);
  # Right of the last covered column stands the border column, unless the cursor covers
  # that one too.
  my $k = 1;
  $k++ while $covered->($right + $k) && !$border->($right + $k);
  $right += $border->($right + $k) ? $k - 1 : $k - 2;
  my $grey = grep { same([pixel($_, $ruler)], \@Border) } $left .. $right;
  die "no grey border line above the wave area (row $ruler)\n" if $grey < ($right - $left) / 2;
  for my $y ($top .. $bottom) {
    my @p = pixel($right + 1, $y);
    # The lane lines and the waveform end on the border column.
    die "column " . ($right + 1) . " row $y is " . show(\@p) . ", not the scale band's border\n"
      unless grep { same(\@p, $_) } (\@Border, \@Cursor, \@Wave, \@Guide, \@Centre, \@Separator);
  }
  return ($left, $ruler, $right + 1 - $left, $bottom + 1);
}

my ($left, $ruler, $ww, $bottom) = geometry();
if ($command eq 'geometry') {
  print "$left $ruler $ww $bottom\n";
  exit 0;
}
if ($command eq 'drawn') {
  my $drawn = 0;
  for my $x ($left .. $left + $ww - 1) {
    $drawn++ if grep { same([pixel($x, $_)], \@Wave) } $ruler + 1 .. $bottom - 1;
  }
  print "$drawn $ww\n";
  exit($drawn * 10 >= $ww * 9 ? 0 : 1);
}
die "unknown command $command\n" unless $command eq 'check' && @args == 4;
my ($frames, $levels, $cursorSpec, $selectionSpec) = @args;
my @levels = split /,/, $levels;
my $n = @levels;

# The frame under view column X and the column of frame F, the whole document in view.
sub frame_at { return round_even($_[0] * ($frames / $ww)); }
sub column_of { return round_even(($_[0] * $ww) / $frames); }

# ---- the expected rows ---------------------------------------------------------------
my $h = $bottom - $ruler;  # wave area rows, the ruler's border line included
my $gain = float32($n * float32(float32(32768 / $h) * 3));
my $offset = round_even(32768 / $gain);
my $half = $h / (2 * $n);
my (%row, @waveRows);
for my $i (0 .. $n - 1) {
  my $centre = round_even((2 * $i + 1) * $half) + $ruler;
  $row{$centre + $offset} = \@Guide;
  $row{$centre - $offset} = \@Guide;
  $row{round_even((2 * $i + 2) * $half) + $ruler} = \@Separator if $i < $n - 1;
  $row{$centre} = \@Centre;
  push @waveRows, $centre - round_even($levels[$i] / $gain);
}
$row{$_} = \@Wave for @waveRows;

my $cursor;
if ($cursorSpec eq 'home') { $cursor = 0; }
elsif ($cursorSpec eq 'end') { $cursor = $ww; }
elsif ($cursorSpec eq 'step') { $cursor = column_of(int($frames / $ww) || 1); }
elsif ($cursorSpec =~ /^x:(\d+)$/) { $cursor = column_of(frame_at($1)); }
else { die "unknown cursor $cursorSpec\n"; }

my ($selLo, $selHi) = (0, 0);
if ($selectionSpec =~ /^(\d+):(\d+)$/) {
  my ($a, $b) = map { round_even(frame_at($_) * ($ww / $frames)) } ($1, $2);
  ($selLo, $selHi) = $a < $b ? ($a, $b) : ($b, $a);
} elsif ($selectionSpec ne 'none') {
  die "unknown selection $selectionSpec\n";
}

# ---- the comparison ----------------------------------------------------------------
my @errors;
sub fail { push @errors, $_[0]; }

# The cursor: one column of yellow from the border line down, no other such column.
for my $x (0 .. $ww) {
  my $whole = 1;
  for my $y ($ruler .. $bottom - 1) { $whole = 0, last unless same([pixel($left + $x, $y)], \@Cursor); }
  fail("the cursor is not at view column $cursor") if $x == $cursor && !$whole;
  fail("a cursor at view column $x, expected at $cursor") if $x != $cursor && $whole;
}

for my $x (2 .. $ww - 1) {
  next if abs($x - $cursor) <= 2;
  my $inside = $x >= $selLo && $x < $selHi;
  # Grid columns begin with three black pixels below the border line.
  my @first = pixel($left + $x, $ruler + 1);
  next if same(\@first, \@Black) || ($inside && near(\@first, blend(\@Black)));
  for my $y ($ruler + 1 .. $bottom - 1) {
    my $base = $row{$y} // \@Back;
    my $want = $inside ? blend($base) : $base;
    my @got = pixel($left + $x, $y);
    next if $inside ? near(\@got, $want) : same(\@got, $want);
    fail(sprintf('view column %d, row %d below the ruler: %s, expected %s%s', $x, $y - $ruler, show(\@got),
                 show($want), $inside ? ' (inside the selection)' : ''));
    last if @errors > 5;
  }
  last if @errors > 5;
}

if (@errors) {
  print STDERR "$_\n" for @errors;
  exit 1;
}
print "view $ww x " . ($bottom - $ruler) . " at ($left, $ruler): lanes ok, cursor at $cursor";
print $selHi > $selLo ? ", selection $selLo..$selHi\n" : "\n";
