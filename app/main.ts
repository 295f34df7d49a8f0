// Entry point; the boot sequence replaces this.
document.getElementById('app')!.textContent = 'DozuzoDori'
