#!/usr/bin/perl
# The same migration written as a user would write it in Perl, kept as a
# yardstick for the benchmarks; it must make the same bytes as the tool.
#
#   peer.pl tree SOURCE DESTINATION INSERT COUNT   the whole tree, one process
#   peer.pl page INPUT OUTPUT INSERT COUNT         one page
use strict;
use warnings;
use File::Copy ();

my $START = '<!--PELMAR start-->';
my $END = '<!--PELMAR end-->';
my $CHUNK_LIMIT = 10239;

sub begins_with { return substr($_[0], 0, length $_[1]) eq $_[1]; }

# Returns a function that yields the file's chunks: CRs dropped, 0x1A ends
# the file, lines cut into pieces of at most $CHUNK_LIMIT bytes.
sub chunk_reader {
    my ($handle) = @_;
    my @pending;
    my $ended = 0;
    return sub {
        while (!@pending) {
            return undef if $ended;
            my $line = readline $handle;
            if (!defined $line) { $ended = 1; return undef; }
            $line =~ tr/\r//d;
            my $mark = index $line, "\x1a";
            if ($mark >= 0) { $line = substr $line, 0, $mark; $ended = 1; }
            next if $line eq '';
            push @pending, length $line > $CHUNK_LIMIT ? unpack("(a$CHUNK_LIMIT)*", $line) : $line;
        }
        return shift @pending;
    };
}

sub put {
    my ($out, $text) = @_;
    $text =~ s/\n/\r\n/g;
    print {$out} $text or die "cannot write: $!\n";
}

sub convert_page {
    my ($input, $output, $insert, $count) = @_;
    open my $in, '<:raw', $input or die "cannot open $input: $!\n";
    open my $out, '>:raw', $output or die "cannot create $output: $!\n";
    my $next = chunk_reader($in);
    my $chunk;
    while (defined($chunk = $next->()) && !begins_with($chunk, $START)) { put($out, $chunk); }
    if (!defined $chunk) {
        close $out or die "cannot write $output: $!\n";
        print "$input not converted\n";
        return;
    }
    open my $lines, '<:raw', $insert or die "cannot open $insert: $!\n";
    my $next_insert = chunk_reader($lines);
    while (defined($chunk = $next_insert->())) { put($out, $chunk); }
    close $lines;
    while (defined($chunk = $next->()) && !begins_with($chunk, $END)) { }
    die "$input: the block does not end\n" if !defined $chunk;
    my $breaks = "<BR>\r\n" x ($count > 0 ? $count : 0);
    while (defined($chunk = $next->())) {
        put($out, $chunk);
        print {$out} $breaks if begins_with($chunk, '<BODY');
    }
    close $out or die "cannot write $output: $!\n";
    print "$input converted\n";
}

sub migrate_tree {
    my ($source, $destination, $insert, $count) = @_;
    opendir my $folder, $source or die "cannot list $source: $!\n";
    my @names = sort grep { $_ ne '.' && $_ ne '..' } readdir $folder;
    closedir $folder;
    for my $name (@names) {
        my ($from, $to) = ("$source/$name", "$destination/$name");
        if (-d $from) {
            print "MKDIR $to\n";
            mkdir $to or die "cannot make $to: $!\n";
            migrate_tree($from, $to, $insert, $count);
        } elsif ($name =~ /\.html?\z/) {
            convert_page($from, $to, $insert, $count);
        } else {
            print "COPY $from $destination\n";
            File::Copy::copy($from, $to) or die "cannot copy $from: $!\n";
            chmod((stat $from)[2] & 07777, $to);
        }
    }
}

my ($mode, @args) = @ARGV;
die "usage: peer.pl tree|page FROM TO INSERT COUNT\n" if !defined $mode || @args != 4;
$| = 0;
if ($mode eq 'tree') { migrate_tree(@args); }
elsif ($mode eq 'page') { convert_page(@args); }
else { die "peer.pl: unknown mode $mode\n"; }
